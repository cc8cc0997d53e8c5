#pragma once

// The installer's numbered texts, all from its string table.

// Text `id` in a buffer shared by every call (at most 98 characters); the next
// call overwrites it.
const char* LoadText(int id);

// Text `id` followed by `extra` (when given), cut to `size`.
void ComposeText(int id, const char* extra, char* buffer, int size);
