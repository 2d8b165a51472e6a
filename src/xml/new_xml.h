#pragma once
// One-call reading and writing of single values in an XML tree: in an element's text or in an attribute,
// the element found below `element` by a path or by position. Reading gives the caller's default when the
// value is not there; writing may create what is missing. No state and no lock: the tree is the caller's.
#include "src/xml/Elements.h"
#include "src/xml/xml_string.h"

namespace new_xml {

xml::Node* get_node(xml::Element* element, const xml_string& path, const xml_string& attribute, int index);
xml_string get(xml::Element* element, const xml_string& attribute, const xml_string& path,
               const xml_string& defaultValue, int index);
bool set(xml::Element* element, const xml_string& value, const xml_string& attribute, const xml_string& path, int index,
         int create);

bool set_b(xml::Element* element, bool value, const xml_string& attribute, const xml_string& path, int index,
           int create);
bool get_b(xml::Element* element, const xml_string& attribute, const xml_string& path, bool defaultValue, int index);
bool set_i(xml::Element* element, int value, const xml_string& attribute, const xml_string& path, int index,
           int create);
int get_i(xml::Element* element, const xml_string& attribute, const xml_string& path, int defaultValue, int index);
bool set_i64(xml::Element* element, long long value, const xml_string& attribute, const xml_string& path, int index,
             int create);
long long get_i64(xml::Element* element, const xml_string& attribute, const xml_string& path, long long defaultValue,
                  int index);
bool set_d(xml::Element* element, double value, const xml_string& attribute, const xml_string& path, int index,
           int create, const xml_string& format);
double get_d(xml::Element* element, const xml_string& attribute, const xml_string& path, double defaultValue,
             int index);
bool set_clr(xml::Element* element, unsigned int colour, const xml_string& attribute, const xml_string& path, int index,
             int create);
unsigned int get_clr(xml::Element* element, const xml_string& attribute, const xml_string& path,
                     unsigned int defaultValue, int index);

}  // namespace new_xml

xml_string operator+(char c, const xml_string& text);
