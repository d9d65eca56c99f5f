#pragma once

#include <pappl/pappl.h>

#include <string>
#include <utility>
#include <vector>

// What the web interface shows beyond PAPPL's own pages: the footer, the
// readable labels (a strings resource), and each printer's V93m page with
// its firmware, serial number, prints left and printer messages, and a
// button that resumes the printer jobs the printer holds suspended.

// The footer of every page. PAPPL 1.3.1 dereferences it on every page it
// serves: it must never be null.
inline constexpr const char* kFooterHtml = "V93m Printer Application";

// The path of a printer's V93m page under its own pages ("/ipp/print/NAME/v93m").
inline constexpr const char* kPrinterPageName = "v93m";

// One label of the strings resource: a key PAPPL looks up ("v93m-brightness",
// "v93m-finish.matte", "media.oe_...") and the text shown for it.
using tagLABEL = std::pair<std::string, std::string>;

// The labels of the printer application: the vendor settings and their
// choices, every media name the driver offers and the media types PAPPL has
// no label for.
std::vector<tagLABEL> AppLabels();

// The labels as a strings file (PWG 5100.13 / NeXTStep "key" = "text";),
// quotes and backslashes escaped.
std::string StringsFileText(const std::vector<tagLABEL>& Labels);

// Adds the strings resource for English and, with the same English text,
// for every other language PAPPL 1.3.1 ships, so that no client language
// shows a raw key. PAPPL keeps the first text of a key: its own labels
// stay as they are.
void AddWebStrings(pappl_system_t* pSystem);

// Adds the V93m page and its link to every printer that has none yet.
// Call it where no PAPPL lock is held (the system's save callback, which
// runs after every printer is added or loaded).
void AddPrinterPages(pappl_system_t* pSystem);
