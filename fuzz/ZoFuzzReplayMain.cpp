// Runs a fuzz entry point over saved inputs without libFuzzer: every file
// named on the command line, and every file in every folder named there
// (hidden files skipped), in name order. Used by the tests to replay the
// committed corpus and regression inputs in ordinary and sanitizer builds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_pData, size_t in_uSize);

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i)
    {
        const fs::path path(argv[i]);
        std::error_code error;
        if (fs::is_directory(path, error))
        {
            for (const fs::directory_entry& rEntry : fs::directory_iterator(path))
                if (rEntry.is_regular_file() && rEntry.path().filename().string()[0] != '.')
                    files.push_back(rEntry.path());
        }
        else if (fs::is_regular_file(path, error))
        {
            files.push_back(path);
        }
        else
        {
            fprintf(stderr, "%s: no such file or folder\n", argv[i]);
            return 1;
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& rFile : files)
    {
        std::ifstream stream(rFile, std::ios::binary);
        if (!stream)
        {
            fprintf(stderr, "%s: cannot read\n", rFile.c_str());
            return 1;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(stream)),
                                      std::istreambuf_iterator<char>());
        // A copy of exactly the file's size, so that a read past it shows.
        std::unique_ptr<uint8_t[]> pInput(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), pInput.get());
        LLVMFuzzerTestOneInput(pInput.get(), bytes.size());
    }
    printf("replayed %zu inputs\n", files.size());
    return 0;
}
