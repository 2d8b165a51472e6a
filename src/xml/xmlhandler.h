#pragma once
// qv_xml_handler: one XML document with what a program needs around it: loading it from a plain or
// encrypted file or from a string, saving it back (atomically), addressing elements and attributes by
// path, typed values, encrypted values and elements. Its own recursive mutex serialises the work.
#include <cstdint>
#include <string>
#include <vector>

#include "liball/std/qv_mutex.h"
#include "src/xml/Crypter.h"
#include "src/xml/Elements.h"
#include "src/xml/Reader.h"
#include "src/xml/xml_string.h"

class qv_xml_handler : public xml::Parser, public qvCrypter, public qv_mutex {
public:
    using Element = xml::Element;
    using Attribute = xml::Attribute;
    using Node = xml::Node;

    // Result codes of Load and LoadFromString.
    enum { LOAD_OK = 0, LOAD_NO_DOCUMENT = -3, LOAD_SYNTAX_ERROR = -4, LOAD_UNREADABLE = -5 };
    static constexpr unsigned int DEFAULT_BUFFER_SIZE = 1024000;

    qv_xml_handler();
    // Loads `file` at once when it is not empty (the error text is dropped).
    qv_xml_handler(const xml_string& file, const char* key);
    ~qv_xml_handler() override;

    // A null key means a plain file; any other key (also an empty text) an encrypted one.
    virtual int Load(const xml_string& file, xml_string& error, const char* key);
    virtual bool load2(const xml_string& file, const char* key);
    virtual int LoadFromString(const xml_string& content, xml_string& error, const char* key);
    virtual bool Save(const xml_string& file, xml_string& error, const char* key);
    virtual bool save2(const xml_string& file, const char* key);
    // Saves ("#": not at all) and drops the document; a document read encrypted is saved with its key.
    virtual bool CleanUp(const xml_string& file, xml_string& error);

    void SetDefaulBufferSize(unsigned int size) { m_nDefaultBufferSize = size; }
    void ClearDoc();
    bool CreateDoc(const xml_string& name);
    bool HasDoc() const { return m_pDocument != nullptr; }
    Element* GetRoot();
    xml::Document* GetDocument() { return m_pDocument; }
    const xml_string& GetFileName() const { return m_strFile; }
    const xml_string& GetXmlText() const { return m_strXml; }
    bool IsChanged() const { return m_bChanged; }
    void SetChanged(bool changed);
    static xml_string validate_xml_string(const xml_string& text);

    // Addressing (unlocked; callers sharing a handler hold its mutex).
    Element* GetElem(const xml_string& path, Element* start, int index);
    // The element, or its attribute `attrib` when that is not empty (possibly Attribute::null).
    Node* GetNode(const xml_string& path, const xml_string& attrib, Element* start, int index);
    Attribute* GetAttrib(const xml_string& path, const xml_string& attrib, Element* start, int index);
    static bool IsValid(const Node* node) { return node && !node->IsNull(); }
    xml_string GetValue(const xml_string& path, const xml_string& attrib, Element* start, const xml_string& dflt,
                        int index);
    bool SetValue(const xml_string& value, const xml_string& path, const xml_string& attrib, Element* start, int index,
                  int create);
    Element* create_element_tree(const xml_string& path, Element* start);
    static Element* create_element_tree(Element* start, const xml_string& path);
    xml_string get_elem_value(const xml_string& path, const xml_string& dflt, int index);
    bool set_elem_value(const xml_string& path, const xml_string& value, int index);

    // Typed reading (locked).
    double GetDbl(const xml_string& path, const xml_string& attrib, Element* start, int index, const xml_string& dflt);
    int GetInt(const xml_string& path, const xml_string& attrib, Element* start, int index, const xml_string& dflt);
    std::int64_t GetInt64(const xml_string& path, const xml_string& attrib, Element* start, int index,
                          const xml_string& dflt);
    xml_string GetStr(const xml_string& path, const xml_string& attrib, Element* start, int index,
                      const xml_string& dflt, int letterCase);
    xml_string GetStrDecrypt(const xml_string& path, const xml_string& attrib, Element* start, int index,
                             const xml_string& dflt, const xml_string& key, int letterCase);
    unsigned int GetClr(const xml_string& path, const xml_string& attrib, Element* start, int index, unsigned int dflt);
    bool GetBol(const xml_string& path, const xml_string& attrib, Element* start, int index, bool dflt);

    // Typed writing (locked); each sets the changed flag whatever the outcome.
    bool SetDbl(double value, const xml_string& path, const xml_string& attrib, Element* start, int index, int create);
    bool SetInt(int value, const xml_string& path, const xml_string& attrib, Element* start, int index, int create);
    bool SetInt64(long long value, const xml_string& path, const xml_string& attrib, Element* start, int index,
                  int create);
    bool SetStr(const xml_string& value, const xml_string& path, const xml_string& attrib, Element* start, int index,
                int create);
    bool SetStrEncrypt(const xml_string& value, const xml_string& path, const xml_string& attrib, Element* start,
                       int index, const xml_string& key, int create);
    bool SetClr(unsigned int colour, const xml_string& path, const xml_string& attrib, Element* start, int index,
                int create);
    bool SetBol(bool value, const xml_string& path, const xml_string& attrib, Element* start, int index, int create);

    // Element shortcuts (locked).
    xml_string GetElemStrVal(const xml_string& path, Element* start, int index, const xml_string& dflt);
    int GetElemIntVal(const xml_string& path, Element* start, int index, int dflt);
    std::int64_t GetElemInt64Val(const xml_string& path, Element* start, int index, int dflt);
    double GetElemDblVal(const xml_string& path, Element* start, int index, double dflt);

    // Attribute shortcuts of one element (null: the root element, except in CanLoad).
    xml_string GetStrVal(Element* element);
    int GetLngVal(Element* element);
    int GetId(Element* element);
    xml_string GetSId(Element* element, const xml_string& dflt);
    bool GetLoad(Element* element);
    bool CanLoad(Element* element);

    static Element* GetIdChild(Element* parent, int id);
    static Element* GetSIdChild(Element* parent, const xml_string& id);
    int GetElementVector(std::vector<Element*>& out, Element* parent, const xml_string& name);
    int GetElementVector(std::vector<Element*>& out, const xml_string& path, const xml_string& name);

    // Element encryption (locked).
    Element* EncryptElem(const xml_string& path, const char* key, Element* start, int index);
    Element* DecryptElem(const xml_string& path, const char* key, Element* start, int index);
    bool EncryptElemValue(const xml_string& value, const xml_string& path, const char* key, Element* start, int index);
    xml_string DecryptElemValue(const xml_string& path, const char* key, Element* start, int index,
                                const xml_string& dflt);

    static void GetSnapshot(xml_string& out, const Element* element);
    static void DumpSnapshot(const Element*) {}
    static void Copy(Element* target, const Element* source);

protected:
    // Encryption of single values and files is always ECB over 16-byte blocks.
    static constexpr int CIPHER_MODE = CRijndael::ECB;
    static constexpr int CIPHER_BLOCK = 16;

    int LoadFile(const xml_string& file, xml_string& error, const char* key);
    bool SaveFile(const xml_string& file, xml_string& error, const char* key);
    void TakeFileName(const xml_string& file);

    xml::Document* m_pDocument;
    xml_string m_strFile;
    unsigned int m_nDefaultBufferSize;
    bool m_bChanged;
    xml_string m_strXml;
    // How the document was last read or written: CleanUp saves it the same way.
    bool m_bFileEncrypted;
    std::string m_strFileKey;
};
