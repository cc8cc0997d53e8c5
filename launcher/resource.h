#pragma once

// The version block takes the product version from velox_version.h.
