// Reads the emulator's records for the real-scheduler test script:
//   RecordProbe field FILE.json KEY             prints a value (KEY: a top-level
//                                               name or a JSON pointer /a/b)
//   RecordProbe mean PLANE.bin WIDTH X0 Y0 X1 Y1 prints the mean byte value of
//                                               columns X0..X1-1, lines Y0..Y1-1
// Exit status 0 on success, 1 with a message on standard error otherwise.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

bool ParseLong(const char* pszText, long* plValue)
{
    char* pszEnd = nullptr;
    long lValue = std::strtol(pszText, &pszEnd, 10);
    if (pszEnd == pszText || *pszEnd != '\0' || lValue < 0)
        return false;
    *plValue = lValue;
    return true;
}

int PrintField(const char* pszFile, const char* pszKey)
{
    std::ifstream in(pszFile);
    if (!in) {
        std::cerr << "cannot open " << pszFile << "\n";
        return 1;
    }
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        std::cerr << pszFile << " is not a JSON object\n";
        return 1;
    }
    // A key starting with '/' is a JSON pointer into nested objects.
    nlohmann::json::json_pointer ptr(pszKey[0] == '/' ? std::string(pszKey) : "/" + std::string(pszKey));
    if (!doc.contains(ptr)) {
        std::cerr << pszFile << " has no key " << pszKey << "\n";
        return 1;
    }
    const nlohmann::json& value = doc.at(ptr);
    if (value.is_string())
        std::cout << value.get<std::string>() << "\n";
    else
        std::cout << value.dump() << "\n";
    return 0;
}

int PrintMean(const char* pszFile, char** argv)
{
    long lWidth, lX0, lY0, lX1, lY1;
    if (!ParseLong(argv[0], &lWidth) || !ParseLong(argv[1], &lX0) || !ParseLong(argv[2], &lY0)
        || !ParseLong(argv[3], &lX1) || !ParseLong(argv[4], &lY1) || lWidth == 0 || lX0 >= lX1
        || lY0 >= lY1 || lX1 > lWidth) {
        std::cerr << "bad rectangle\n";
        return 1;
    }
    std::ifstream in(pszFile, std::ios::binary);
    if (!in) {
        std::cerr << "cannot open " << pszFile << "\n";
        return 1;
    }
    std::vector<unsigned char> line(static_cast<size_t>(lWidth));
    unsigned long long qwSum = 0;
    for (long y = lY0; y < lY1; ++y) {
        in.seekg(y * lWidth);
        if (!in.read(reinterpret_cast<char*>(line.data()), lWidth)) {
            std::cerr << pszFile << " has no line " << y << "\n";
            return 1;
        }
        for (long x = lX0; x < lX1; ++x)
            qwSum += line[static_cast<size_t>(x)];
    }
    std::cout << qwSum / static_cast<unsigned long long>((lX1 - lX0) * (lY1 - lY0)) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "field")
        return PrintField(argv[2], argv[3]);
    if (argc == 8 && std::string(argv[1]) == "mean")
        return PrintMean(argv[2], argv + 3);
    std::cerr << "usage: RecordProbe field FILE KEY | mean PLANE WIDTH X0 Y0 X1 Y1\n";
    return 1;
}
