#pragma once

#define LNVELOX_VERSION_NUMBERS 1, 0, 0, 0
#define LNVELOX_VERSION_TEXT "1.0.0.0"
