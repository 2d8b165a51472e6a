/*
 * Holds typed settings and fills a table of them from an XML file. load parses the file, and
 * parse_node walks the tree, carrying page and category down until it meets an "e" element, from
 * which it builds a parameter filed under one number made from id, category and page. The table's
 * typed getters and setters compute the same number and work on the value under the table's lock.
 * Loaded parameters point into the handler's document, so they must not use their element once
 * that document is gone.
 */
#include "src/xml/xml_param.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "src/xml/text_helpers.h"

qv_xml_param::qv_xml_param() : m_value{}, m_nId(-1), m_bChanged(false), m_nType(-1), m_pXmlElement(nullptr) {}

qv_xml_param::qv_xml_param(int type, int id, int category, int page)
    : m_value{},
      m_nId(generate_unique_id(id, category, page)),
      m_bChanged(false),
      m_nType(type),
      m_pXmlElement(nullptr) {}

int qv_xml_param::generate_unique_id(int id, int category, int page) {
    // Unsigned arithmetic wraps where signed arithmetic would be undefined. Id 7, category 3, page
    // 2 gives 2003007. Keep ids and categories below 1000: id 1000 in category 0 has the same key
    // as id 0 in category 1.
    std::uint32_t key = static_cast<std::uint32_t>(id) + 1000u * static_cast<std::uint32_t>(category) +
                        1000000u * static_cast<std::uint32_t>(page);
    return static_cast<int>(key);
}

int qv_xml_param::str_to_type(const xml_string& text) {
    static const struct {
        const char* text;
        int type;
    } types[] = {{"sc", 1}, {"d", 2},  {"i", 3}, {"b", 4},    {"f", 5},
                 {"c", 6},  {"cs", 7}, {"l", 8}, {"file", 9}, {"dir", 10}};
    // The match is exact and case-sensitive. An unknown name gives 0, which xml_load and xml_save
    // treat as text, like "file" and "dir".
    for (const auto& t : types)
        if (text.str() == t.text) return t.type;
    return 0;
}

int qv_xml_param::geti() const {
    int value;
    // Copied rather than read through a cast pointer, since a byte array promises no alignment for
    // an int.
    std::memcpy(&value, m_value, sizeof value);
    return value;
}

double qv_xml_param::getd() const {
    double value;
    std::memcpy(&value, m_value, sizeof value);
    return value;
}

// The store functions write bytes only, while the set functions also raise m_bChanged. xml_load
// uses the store functions, so a value fresh from the file does not count as changed.
void qv_xml_param::store_i(int value) { std::memcpy(m_value, &value, sizeof value); }
void qv_xml_param::store_d(double value) { std::memcpy(m_value, &value, sizeof value); }

void qv_xml_param::store_s(const char* text) {
    if (!text) return;
    // At most 999 bytes, so that the stored text always keeps its terminating zero.
    size_t n = std::min(std::strlen(text), static_cast<size_t>(VALUE_SIZE - 1));
    std::memcpy(m_value, text, n);
    m_value[n] = 0;
}

void qv_xml_param::setb(bool value) {
    store_b(value);
    m_bChanged = true;
}
void qv_xml_param::seti(int value) {
    store_i(value);
    m_bChanged = true;
}
void qv_xml_param::setd(double value) {
    store_d(value);
    m_bChanged = true;
}
void qv_xml_param::sets(const char* text) {
    if (!text) return;
    store_s(text);
    m_bChanged = true;
}

bool qv_xml_param::xml_load(xml::Element* element) {
    if (element) m_pXmlElement = element;
    if (!m_pXmlElement || m_pXmlElement->IsNull()) return false;
    const xml::Attribute& type = m_pXmlElement->GetAttribute("type", 0);
    if (type.IsNull()) return false;
    m_nType = str_to_type(xml_string(type.GetValue()));
    std::string text = m_pXmlElement->GetValue();
    switch (m_nType) {
        // These types ("sc", "f", "c", "cs") are refused: m_nType already holds the new type, but
        // m_value is untouched.
        case 1:
        case 5:
        case 6:
        case 7: return false;
        case 2: store_d(std::strtod(text.c_str(), nullptr)); break;
        case 3:
        case 8: store_i(static_cast<int>(std::strtol(text.c_str(), nullptr, 10))); break;
        // True needs a number above zero: "1" gives true, while "0", "-1" and "true" give false,
        // because strtol returns 0 for a text without a leading number.
        case 4: store_b(static_cast<int>(std::strtol(text.c_str(), nullptr, 10)) > 0); break;
        default: store_s(text.c_str()); break;
    }
    return true;
}

bool qv_xml_param::xml_save(xml::Element* element) {
    if (element) m_pXmlElement = element;
    if (!m_pXmlElement || m_pXmlElement->IsNull()) return false;
    std::string text;
    switch (m_nType) {
        case 1:
        case 5:
        case 6:
        case 7: return false;
        // Six decimals are kept: 0.12345678 is written as "0.123457".
        case 2: text = xml_text::Format("%f", getd()); break;
        case 3:
        case 8: text = xml_text::Format("%d", geti()); break;
        case 4: text = xml_text::Format("%d", getb() ? 1 : 0); break;
        default: text = gets(); break;
    }
    xml::Value(*m_pXmlElement).Set(text.c_str());
    return true;
}

qv_xml_param_map::qv_xml_param_map() : qv_type_to_ptr<int, qv_xml_param>(gtstring<char>("qv_type_to_ptr"), true) {}

bool qv_xml_param_map::load(const xml_string& file) {
    // Runs before load2, which deletes the old document: parameters from an earlier load still
    // point into it.
    auto_clean();
    if (!m_handler.load2(file, nullptr)) return false;
    xml::Element* root = m_handler.GetRoot();
    // Page and category start at -1, so an "e" outside both still gets a key: id 7 gives 7 - 1000
    // - 1000000 = -1000993.
    return parse_node(&m_handler, root, -1, -1);
}

namespace {

// The leading decimal number of an attribute's (trimmed) value; 0 when there is none.
int NumberOf(const xml::Attribute& attribute) {
    return static_cast<int>(std::strtol(attribute.GetValue().c_str(), nullptr, 10));
}

}  // namespace

bool qv_xml_param_map::parse_node(qv_xml_handler* handler, xml::Element* element, int page, int category) {
    if (!handler || !element || element->IsNull()) return false;
    const char* name = element->GetName().c_str();
    const xml::Attribute& id = element->GetAttribute("id", 0);
    auto children = [&](int childPage, int childCategory) {
        for (int i = 0;; ++i) {
            // Past the last child GetElement gives the null element, which ends the loop.
            xml::Element& child = element->GetElement(i);
            if (child.IsNull()) break;
            parse_node(handler, &child, childPage, childCategory);
        }
    };
    if (strcasecmp(name, "page") == 0) {
        // A page resets the category to -1 for what lies below it. Without an id, the page is
        // skipped together with its whole subtree; the same holds for a category.
        if (!id.IsNull()) children(NumberOf(id), -1);
    } else if (strcasecmp(name, "cat") == 0) {
        if (!id.IsNull()) children(page, NumberOf(id));
    } else if (strcasecmp(name, "e") == 0) {
        if (!id.IsNull()) {
            // xml_load reads only the type and the value, so the key is made here from the
            // element's place in the tree.
            int key = qv_xml_param::generate_unique_id(NumberOf(id), category, page);
            std::unique_ptr<qv_xml_param> param(new qv_xml_param());
            // The first parameter under a key stays; later ones with the same key are dropped.
            if (param->xml_load(element) && !get(key, nullptr)) {
                // The pointer is released only after add has returned. Until then, and when the
                // parameter is refused, the unique_ptr frees it.
                add(key, param.get(), true, true);
                param.release();
            }
        }
    } else {
        // Any other element is passed through: its children inherit page and category unchanged.
        children(page, category);
    }
    return true;
}

bool qv_xml_param_map::save(const xml_string& file) { return m_handler.save2(file, nullptr); }

qv_xml_param* qv_xml_param_map::get(int id, int category, int page) {
    // All misses share m_paramEmpty, so a value written through the pointer of one miss is seen by
    // the next.
    return get(qv_xml_param::generate_unique_id(id, category, page), &m_paramEmpty);
}

bool qv_xml_param_map::getb(int id, int category, int page, bool defaultValue) {
    // Held over both the lookup and the read, so that no thread taking the same lock can remove
    // the parameter between them.
    qv_lock hold(*this);
    qv_xml_param* p = get(qv_xml_param::generate_unique_id(id, category, page), nullptr);
    return p ? p->getb() : defaultValue;
}

int qv_xml_param_map::geti(int id, int category, int page, int defaultValue) {
    qv_lock hold(*this);
    qv_xml_param* p = get(qv_xml_param::generate_unique_id(id, category, page), nullptr);
    return p ? p->geti() : defaultValue;
}

double qv_xml_param_map::getd(int id, int category, int page, double defaultValue) {
    qv_lock hold(*this);
    qv_xml_param* p = get(qv_xml_param::generate_unique_id(id, category, page), nullptr);
    return p ? p->getd() : defaultValue;
}

const char* qv_xml_param_map::gets(int id, int category, int page) {
    qv_lock hold(*this);
    qv_xml_param* p = get(qv_xml_param::generate_unique_id(id, category, page), nullptr);
    // The pointer leads into the parameter's own buffer and outlives the lock; copy the text
    // before the parameter is written or dropped.
    return p ? p->gets() : m_strEmpty.c_str();
}

bool qv_xml_param_map::setb(bool value, int id, int category, int page) {
    qv_lock hold(*this);
    qv_xml_param* p = get(qv_xml_param::generate_unique_id(id, category, page), nullptr);
    // A missing parameter is not created; the result tells whether one was there. The other
    // setters follow the same rule.
    if (p) p->store_b(value);
    return p != nullptr;
}

bool qv_xml_param_map::seti(int value, int id, int category, int page) {
    qv_lock hold(*this);
    qv_xml_param* p = get(qv_xml_param::generate_unique_id(id, category, page), nullptr);
    if (p) p->store_i(value);
    return p != nullptr;
}

bool qv_xml_param_map::setd(double value, int id, int category, int page) {
    qv_lock hold(*this);
    qv_xml_param* p = get(qv_xml_param::generate_unique_id(id, category, page), nullptr);
    if (p) p->store_d(value);
    return p != nullptr;
}

bool qv_xml_param_map::sets(const char* value, int id, int category, int page) {
    qv_lock hold(*this);
    qv_xml_param* p = get(qv_xml_param::generate_unique_id(id, category, page), nullptr);
    if (p) p->store_s(value);
    return p != nullptr;
}
