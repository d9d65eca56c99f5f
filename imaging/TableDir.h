#pragma once

// Directory that holds the printer's colour tables and heat files.
//
// The default is the directory the printer's tables are installed into.
// When the environment variable V93M_TABLE_DIR is set and not empty it
// replaces the default: CUPS builds a filter's environment itself, so this
// is a packaging and testing aid, not something a print job can set.
const char* GetTableDirectory();

// The built-in default, regardless of the environment.
inline constexpr const char* kDefaultTableDirectory = "/usr/share/Quorvane/tables/V93m";

// True when the directory holds a file whose name starts with pszPrefix
// and ends in ".bin": tables of that kind are installed ("CCP" colour
// tables, "hea" heat files). A table of the kind that is missing then
// means a table set that does not fit the printer; with none installed the
// built-in table and the printer's own heating are the normal way.
bool HasTablesOfKind(const char* pszDirectory, const char* pszPrefix);
