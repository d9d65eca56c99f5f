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
