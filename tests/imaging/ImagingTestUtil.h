#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// A temporary directory removed with everything in it at the end of a test.
class CTempDir {
public:
    CTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "v93m-img-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) != nullptr)
            m_path = buf.data();
    }
    ~CTempDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }

    void WriteFile(const std::string& name, const std::vector<unsigned char>& data) const
    {
        FILE* f = std::fopen((m_path + "/" + name).c_str(), "wb");
        if (f == nullptr)
            return;
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }

private:
    std::string m_path;
};

inline std::vector<unsigned char> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v)
        b = static_cast<unsigned char>(rng() & 0xFF);
    return v;
}
