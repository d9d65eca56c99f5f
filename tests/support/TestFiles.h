// File helpers shared by the test folders: a temporary directory of a test's
// own and whole-file reads and writes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Writes the bytes as the whole file (nothing when it cannot be opened).
inline void WriteBytes(const std::string& strPath, const std::vector<unsigned char>& data)
{
    std::ofstream(strPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A directory of its own for one test (under TMPDIR when set), removed with
// everything in it. Path() is empty when it could not be made.
class CTempDir {
public:
    CTempDir()
    {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
        if (ec)
            dir = "/tmp";
        std::string strTemplate = (dir / "v93m-test-XXXXXX").string();
        if (char* psz = mkdtemp(strTemplate.data()))
            m_strPath = psz;
    }
    ~CTempDir()
    {
        std::error_code ec;
        if (!m_strPath.empty())
            std::filesystem::remove_all(m_strPath, ec);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_strPath; }
    std::string File(const std::string& strName) const { return m_strPath + "/" + strName; }

    // Writes a file below the directory (no folders are made).
    void WriteFile(const std::string& strName, const std::vector<unsigned char>& data) const
    {
        WriteBytes(File(strName), data);
    }

private:
    std::string m_strPath;
};

// The whole file; empty when it cannot be read.
inline std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::vector<unsigned char> ReadBytes(const std::string& strPath)
{
    std::string str = ReadText(strPath);
    return std::vector<unsigned char>(str.begin(), str.end());
}

inline void WriteText(const std::string& strPath, const std::string& strText)
{
    std::ofstream(strPath, std::ios::binary) << strText;
}
