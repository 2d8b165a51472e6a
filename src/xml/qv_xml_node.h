#pragma once
// Base of objects that read and write themselves from one element through the XML handler; the base
// keeps the element and the element's "id".
#include "src/xml/xmlhandler.h"

class qv_xml_node {
public:
    qv_xml_node(qv_xml_handler* handler, xml::Element* element);
    virtual ~qv_xml_node() = default;

    virtual bool FromElem(qv_xml_handler* handler, xml::Element* element);
    virtual bool ToElem(qv_xml_handler* handler, xml::Element* element);

    bool elemvalid() const { return qv_xml_handler::IsValid(m_pElement); }
    xml::Element* element() const { return m_pElement; }
    void element(xml::Element* element) { m_pElement = element; }
    int id() const { return m_nId; }

protected:
    xml::Element* m_pElement;
    int m_nId;
};
