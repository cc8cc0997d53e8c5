#pragma once

#include <string>

// The installer's numbered texts, all from its string table.

// Text `id`, at most 98 characters of it, as a caption holds.
std::string LoadText(int id);

// Text `id` followed by `extra` (when given), cut to `size`.
void ComposeText(int id, const char* extra, char* buffer, int size);
