// Compiled with one library's include directories and one header of ours,
// named by LOOMFOLD_PROBE_HEADER: it compiles only where that library may
// include the header.
#include LOOMFOLD_PROBE_HEADER
