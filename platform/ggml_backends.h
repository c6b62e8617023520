// Registers ggml's compute backends once per process, from the folder that holds them.
#pragma once

// Loads the backend libraries when none is registered yet. The folder is the installed one,
// or $PLENORA_GGML_BACKENDS when set.
void loadComputeBackends();
