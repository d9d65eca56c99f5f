// Runs a fuzz target's LLVMFuzzerTestOneInput on every file named on the
// command line (directories: every file in them), so the seed corpora and
// the regression inputs replay with the ordinary compiler and sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    unsigned long nRun = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> Files;
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const fs::directory_entry& Entry : fs::directory_iterator(argv[i], ec))
                if (Entry.is_regular_file())
                    Files.push_back(Entry.path());
        } else if (fs::is_regular_file(argv[i], ec)) {
            Files.emplace_back(argv[i]);
        }
        for (const fs::path& File : Files) {
            std::ifstream In(File, std::ios::binary);
            std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
            // A copy of exactly the input's size, as libFuzzer hands it.
            std::vector<uint8_t> Input(Bytes);
            LLVMFuzzerTestOneInput(Input.empty() ? nullptr : Input.data(), Input.size());
            ++nRun;
        }
    }
    std::printf("%lu inputs replayed\n", nRun);
    return nRun > 0 ? 0 : 1;
}
