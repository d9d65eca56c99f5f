// Colour preview of a printed sheet from its three planes.
#pragma once

#include <string>
#include <vector>

// Bytes per plane line on the wire.
constexpr unsigned long EMU_PLANE_LINE = 1844;

// Lines of the preview: the most whole lines any plane holds.
unsigned long PreviewHeight(const std::vector<unsigned char>* pPlanes, unsigned long dwWidth);

// RGB pixels, dwWidth x dwHeight: red = 255 - cyan (plane 3), green = 255 -
// magenta (plane 2), blue = 255 - yellow (plane 1). Bytes a plane lacks
// count as 0 (no colour). pPlanes points to the three planes in order.
void MakePreviewRgb(const std::vector<unsigned char>* pPlanes, unsigned long dwWidth, unsigned long dwHeight,
                    std::vector<unsigned char>* pRgb);

bool WritePreviewPng(const char* pszPath, const std::vector<unsigned char>& byRgb, unsigned long dwWidth,
                     unsigned long dwHeight, std::string* pstrError);
