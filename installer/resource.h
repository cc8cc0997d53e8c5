#pragma once

// Resources of setup. The dialog, its controls, the texts and the icons are
// numbered as the installer asks for them.
#define IDR_SETUP_MANIFEST 1
