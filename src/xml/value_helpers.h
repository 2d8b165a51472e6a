#pragma once
// Conversions between values and the text forms the XML library stores: colours, hexadecimal byte
// blocks, texts in their own escape form, CDATA wrapping and name=value tokens; checked node casts.
#include "src/xml/Elements.h"
#include "src/xml/xml_string.h"

extern const char* szColorFormat;

xml_string ExtractCData(const xml_string& text);
xml_string PackCData(const xml_string& text);
// The node seen as an element or attribute; a node of another kind gives the matching shared null node.
xml::Element& ELEMENT(xml::Node& node);
const xml::Element& CELEMENT(const xml::Node& node);
xml::Attribute& ATTRIBUTE(xml::Node& node);
const xml::Attribute& CATTRIBUTE(const xml::Node& node);
int HexNibble2Int(char c);
xml_string GetElementValue(const xml::Node& node);
xml_string Color2XML(unsigned int colour);
unsigned int XML2Color(const xml_string& text, unsigned int dflt);
bool XML2Bin(const char* text, void* buffer, unsigned long n);
xml_string Bin2XML(const void* data, unsigned long n);
xml_string String2XML(const char* text, bool quote);
xml_string XML2String(const char* text, const char* dflt, bool quoted);
xml_string AttribVal(const xml_string& text, const xml_string& name, const xml_string& unused, int letterCase);
