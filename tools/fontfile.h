// Reader for the editable glyph files of assets/fonts/.
//
// Format (one directive or glyph row a line):
//   ; comment                       ignored, as are blank lines
//   height N                        glyph height in pixels, once, before any glyph
//   chars ABC...                    the next N rows hold the glyphs of these ASCII characters
//   codes 32 224 ...                the same, characters given by their Windows-1252 codes
//   .##. #..# ...                   a glyph row: one token of '#' (ink) and '.' per character,
//                                   separated by spaces, the tokens in the order of the list
// A glyph is as wide as its tokens; every row of one glyph must have the same width.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct FontGlyph {
    bool present = false;
    int width = 0;
    std::vector<std::string> rows;  // height strings of width characters
};

struct FontFile {
    int height = 0;
    FontGlyph glyphs[256];
};

// Reads path into font; on error prints "path:line: message" to stderr and returns false.
inline bool ReadFontFile(const std::string& path, FontFile& font) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", path.c_str());
        return false;
    }
    std::string line;
    int lineno = 0;
    std::vector<int> pending;  // characters of the current block
    int rowsdone = 0;
    auto fail = [&](const std::string& msg) {
        std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), lineno, msg.c_str());
        return false;
    };
    while (std::getline(in, line)) {
        lineno++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream ss(line);
        std::string word;
        if (!(ss >> word) || word[0] == ';') continue;
        if (word == "height") {
            if (font.height || !(ss >> font.height) || font.height < 1 || font.height > 64)
                return fail("bad or repeated height");
            continue;
        }
        if (word == "chars" || word == "codes") {
            if (!pending.empty() && rowsdone < font.height) return fail("previous block is short of rows");
            if (!font.height) return fail("height must come first");
            pending.clear();
            rowsdone = 0;
            std::string item;
            while (ss >> item) {
                if (word == "chars") {
                    for (unsigned char c : item) pending.push_back(c);
                } else {
                    char* end = nullptr;
                    long v = std::strtol(item.c_str(), &end, 10);
                    if (*end || v < 1 || v > 255) return fail("bad character code " + item);
                    pending.push_back((int)v);
                }
            }
            for (int c : pending) {
                if (font.glyphs[c].present) return fail("character " + std::to_string(c) + " defined twice");
                font.glyphs[c].present = true;
            }
            continue;
        }
        // A glyph row.
        if (pending.empty() || rowsdone >= font.height) return fail("glyph row outside a block");
        std::vector<std::string> tokens;
        ss.clear();
        ss.str(line);
        while (ss >> word) tokens.push_back(word);
        if (tokens.size() != pending.size())
            return fail("row has " + std::to_string(tokens.size()) + " glyphs, block lists " +
                        std::to_string(pending.size()));
        for (size_t k = 0; k < tokens.size(); k++) {
            if (tokens[k].find_first_not_of("#.") != std::string::npos) return fail("row holds a character other than # and .");
            FontGlyph& g = font.glyphs[pending[k]];
            if (rowsdone == 0) g.width = (int)tokens[k].size();
            if ((int)tokens[k].size() != g.width)
                return fail("glyph " + std::to_string(pending[k]) + " changes width");
            g.rows.push_back(tokens[k]);
        }
        rowsdone++;
    }
    if (!pending.empty() && rowsdone < font.height) return fail("last block is short of rows");
    if (!font.height) return fail("no height");
    return true;
}
