// ggml looks for its CPU backends beside the executable; ours are installed in their own folder.
#include "platform/ggml_backends.h"

#include <ggml-backend.h>

#include <cstdlib>
#include <mutex>

void loadComputeBackends()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (ggml_backend_reg_count() > 0)
            return;
        const char* folder = std::getenv("PLENORA_GGML_BACKENDS");
        ggml_backend_load_all_from_path(folder && *folder ? folder : PLENORA_GGML_BACKEND_DIR);
    });
}
