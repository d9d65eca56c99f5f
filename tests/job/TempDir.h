/*
 * Makes a uniquely named directory under the system temporary directory and deletes it, with its
 * contents, when the object is destroyed; copying is forbidden, so only one object removes it.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// A directory of its own for one test, removed with everything in it.
class CTempDir {
public:
    CTempDir()
    {
        std::string strTemplate = (std::filesystem::temp_directory_path() / "v93m-job-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place; if it fails, the path stays empty and File gives
        // paths under "/".
        if (char* psz = mkdtemp(strTemplate.data()))
            m_strPath = psz;
    }
    ~CTempDir()
    {
        // The error_code form keeps remove_all from throwing out of the destructor.
        std::error_code ec;
        if (!m_strPath.empty())
            std::filesystem::remove_all(m_strPath, ec);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_strPath; }
    std::string File(const std::string& strName) const { return m_strPath + "/" + strName; }

private:
    std::string m_strPath;
};
