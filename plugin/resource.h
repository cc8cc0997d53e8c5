// Numbers shared by the resource script and the code.
#pragma once

#define NPVELOX_VERSION_BINARY 1, 0, 9, 9
#define NPVELOX_VERSION_TEXT "1, 0, 9, 9"
