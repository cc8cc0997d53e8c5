// Numbers shared by the resource script and the code.
#pragma once

// The version block takes the product version from velox_version.h.
