// Reports the instruction sets the row kernels are compiled for and this
// processor runs, and the one the kernels dispatch to. scripts/test-arm64
// runs it under each emulated processor model, so that its log shows which
// paths the tests that follow executed.
//
//   v93m-kernel-targets               prints the report
//   v93m-kernel-targets --expect NAME also exits 1 unless NAME is the
//                                     dispatched target (Highway's name)
#include <hwy/targets.h>

#include <cstdio>
#include <cstring>

#include "imaging/SheetKernels.h"

int main(int argc, char** argv)
{
    const char* pszExpect = nullptr;
    if (argc == 3 && std::strcmp(argv[1], "--expect") == 0) {
        pszExpect = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--expect TARGET]\n", argv[0]);
        return 2;
    }

    std::printf("compiled and supported:");
    for (int64_t target : hwy::SupportedAndGeneratedTargets())
        std::printf(" %s", hwy::TargetName(target));
    const char* pszChosen = KernelTargetName();
    std::printf("\ndispatched: %s\n", pszChosen);

    if (pszExpect != nullptr && std::strcmp(pszExpect, pszChosen) != 0) {
        std::fprintf(stderr, "expected the kernels on %s, they run on %s\n", pszExpect, pszChosen);
        return 1;
    }
    return 0;
}
