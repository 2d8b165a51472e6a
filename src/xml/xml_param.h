/*
 * Declares a single setting and the table that holds many of them. A qv_xml_param keeps its value
 * as raw bytes that can be read as bool, int, double or text, while qv_xml_param_map finds
 * parameters by one number made from id, category and page. The table also owns the handler whose
 * document its loaded parameters point into.
 */
#pragma once
// Parameter tables: typed settings read from an XML file, each addressed by page, category and id.
#include <cstdint>

#include "liball/std/qv_type_to_ptr.h"
#include "src/xml/xmlhandler.h"

class qv_xml_param {
public:
    // Counts the terminating zero, so a text value holds at most 999 bytes.
    static constexpr int VALUE_SIZE = 1000;

    qv_xml_param();
    qv_xml_param(int type, int id, int category, int page);
    virtual ~qv_xml_param() = default;

    // id + 1000 x category + 1,000,000 x page, wrapping in 32 bits (never a signed overflow).
    static int generate_unique_id(int id, int category, int page);
    static int str_to_type(const xml_string& text);

    bool xml_load(xml::Element* element);
    bool xml_save(xml::Element* element);

    void setb(bool value);
    void seti(int value);
    void setd(double value);
    void sets(const char* text);

    // The value field read as each type, whatever the parameter's own type (bytes copied, never punned).
    bool getb() const { return m_value[0] != 0; }
    int geti() const;
    double getd() const;
    const char* gets() const { return reinterpret_cast<const char*>(m_value); }
    // Touches the first byte only; the rest of m_value keeps what it held.
    void store_b(bool value) { m_value[0] = value ? 1 : 0; }
    void store_i(int value);
    void store_d(double value);
    void store_s(const char* text);

    int id() const { return m_nId; }
    int type() const { return m_nType; }
    bool changed() const { return m_bChanged; }
    xml::Element* element() const { return m_pXmlElement; }

protected:
    unsigned char m_value[VALUE_SIZE];
    int m_nId;
    bool m_bChanged;
    // A number from str_to_type when loaded; -1 in a default-constructed parameter.
    int m_nType;
    // Not owned, and not to be used once its document has been deleted.
    xml::Element* m_pXmlElement;
};

class qv_xml_param_map : public qv_type_to_ptr<int, qv_xml_param> {
public:
    qv_xml_param_map();

    bool load(const xml_string& file);
    bool parse_node(qv_xml_handler* handler, xml::Element* element, int page, int category);
    bool save(const xml_string& file);

    bool getb(int id, int category, int page, bool defaultValue);
    int geti(int id, int category, int page, int defaultValue);
    double getd(int id, int category, int page, double defaultValue);
    const char* gets(int id, int category, int page);
    bool setb(bool value, int id, int category, int page);
    bool seti(int value, int id, int category, int page);
    bool setd(double value, int id, int category, int page);
    bool sets(const char* value, int id, int category, int page);
    // This declaration hides the base class's get, so the using line brings back the form with a
    // key and a fallback that the other methods call.
    qv_xml_param* get(int id, int category, int page);
    using qv_type_to_ptr<int, qv_xml_param>::get;

protected:
    qv_xml_handler m_handler;
    // Lets gets return a valid pointer for a missing parameter after the call has ended.
    xml_string m_strEmpty;
    qv_xml_param m_paramEmpty;
};
