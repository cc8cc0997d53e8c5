// Nothing of its own: the DLL built from it holds one layer of the installer, whole,
// so that the link names any call the layer makes into a layer above it.
