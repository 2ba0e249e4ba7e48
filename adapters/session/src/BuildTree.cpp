// The build tree's bundle and kernel library (session/Locations.h: buildTreeBundle), linked only
// into programs run from the build tree.

extern "C" const char* tw_build_tree_bundle()
{
    return TINTWELL_BUNDLE_PATH;
}

extern "C" const char* tw_build_tree_kernel()
{
    return TINTWELL_KERNEL_PATH;
}
