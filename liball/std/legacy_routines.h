#pragma once
// The older free routines of the base library, kept under their desktop-era names: delimited text to and from
// lists, maps and number vectors, single fields of delimited text, IPv4 addresses, colours, a time stamp and small
// file reads and writes with an error text. Containers given to them are appended to, never cleared.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "liball/std/cstr_list.h"
#include "liball/std/qv_mfc_str.h"

// ---- handles, colours, errors, sets -------------------------------------------------------------------------
// A handle is invalid when null or all-ones.
bool FileHandleValid(void* handle);
void InvalidateFileHandle(void*& handle);
// Each channel (red bits 0-7, green 8-15, blue 16-23) raised to power and clamped to 0..255; a power of 0 or
// less gives 0, black gives 0x010101. The top byte of the result is 0.
uint32_t TuneBrightness(uint32_t colour, double power);
// The system's description of the error number.
qv_mfc_str GetLastErrorString(const unsigned int& code);
// The smallest value not below start that is not in the set.
int getlong(const std::set<int>& values, int start);
// Removes the value; true when it was there.
bool dellong(std::set<int>& values, int value);

// ---- fields of delimited text (fields count from 0; a separator ends a field) ---------------------------------
// Any character of the set ends a field; found only for a field of at least one character. A negative index
// gives the empty text; an empty set makes the whole text field 0.
qv_mfc_str GetSubString(bool& found, const qv_mfc_str& text, int index, const qv_mfc_str& separators);
// found as soon as any character is met while the field is current, its own or the separator that ends it (an
// empty inner field is found, an empty last field is not). A negative index counts from the end (-1 is the last
// field) and gives the field in reading order, with found as for the same field counted from the start.
qv_mfc_str GetSubString2(bool& found, const qv_mfc_str& text, int index, char separator);
// Field n read as a base-10 integer or a double; the default for a null or empty text or an empty field.
int GetNthLong(const char* text, unsigned long n, char separator, int fallback);
double GetNthDouble(const char* text, unsigned long n, char separator, double fallback);
// Appends every non-empty field (any character of the set separates); answers the vector's size.
int splitString(std::vector<std::string>& out, const char* text, const std::string& delimiters);
// Appends the tokens qv_mfc_str::Tokenize yields; answers the vector's size.
int split_string(std::vector<qv_mfc_str>& out, const qv_mfc_str& text, const qv_mfc_str& delimiters);

// ---- lists, id maps and number vectors -----------------------------------------------------------------------
// Every field ended by a separator, empty or not, and a non-empty last field; answers the number appended.
int GetStringList(CStrList& list, const qv_mfc_str& text, char separator);
// Every field ended by a separator (an empty one reads as 0) and a non-empty last field, read as integers v, set
// map[v] = v; answers the map's size.
int GetIDStringMap(std::map<int, int>& map, const qv_mfc_str& text, const qv_mfc_str& separators);
// The keys in ascending order joined by the whole separator text; the values are not written.
qv_mfc_str SetIDStringMap(const std::map<int, int>& map, const qv_mfc_str& separator);
int GetIDStringHMap(std::map<int, int>& map, const qv_mfc_str& text, const qv_mfc_str& separators);
qv_mfc_str SetIDStringHMap(const std::map<int, int>& map, const qv_mfc_str& separator);
// Fields by the rule of GetIDStringMap, read as integers or doubles; answer the vector's size.
int LPCSTR2VectorLong(const char* text, std::vector<int>& values, char separator);
int String2VectorLong(const qv_mfc_str& text, std::vector<int>& values, char separator);
int String2VectorDouble(const qv_mfc_str& text, std::vector<double>& values, char separator);
// The values joined by the separator (decimal, or "%.15lf" at any magnitude), so that the two readers above
// give them back.
qv_mfc_str VectorLong2String(const std::vector<int>& values, char separator);
qv_mfc_str VectorDouble2String(const std::vector<double>& values, char separator);

// ---- addresses and time --------------------------------------------------------------------------------------
// Network byte order; the empty text counts as 127.0.0.1, a text that is no address gives all-ones.
uint32_t String2IP(const qv_mfc_str& text);
qv_mfc_str IP2String(const unsigned int& address);
// Local time as "dd.mm.yyyy hh:mm:ss:mmm".
std::string GetTimeStamp(bool unused);

// ---- files (the error text replaces what error held) ---------------------------------------------------------
// Mode 0 appends, mode 1 writes over the start of the file in place without cutting it, any other mode replaces
// the whole file atomically (the old file stays when the write fails). 1 when written, -1 on an empty path
// ("missing filename"), a file that cannot be opened ("couldn't open file <path>") or a failed write.
int WriteToFile(qv_mfc_str& error, const qv_mfc_str& path, const qv_mfc_str& content, int mode);
// Appends the file's bytes to content, each block up to a zero byte it holds; 1 after reading, 0 on an empty
// path or a file that cannot be opened.
int ReadFromFile(qv_mfc_str& content, qv_mfc_str& error, const qv_mfc_str& path);
// Opens the stream by the modes of WriteToFile (mode 1 creates a missing file; any other mode truncates in
// place); 1 when open, -1 otherwise.
int OpenFile(std::fstream& stream, qv_mfc_str& error, const qv_mfc_str& path, int mode);
