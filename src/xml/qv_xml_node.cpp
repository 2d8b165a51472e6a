/*
 * Loads and stores the id of one element; both calls adopt a non-null element for later use and
 * return false without a handler or a valid element.
 */
#include "src/xml/qv_xml_node.h"

qv_xml_node::qv_xml_node(qv_xml_handler* handler, xml::Element* element) : m_pElement(element), m_nId(-1) {
    // Inside a constructor this runs the base version, even when a derived object is being built.
    FromElem(handler, nullptr);
}

bool qv_xml_node::FromElem(qv_xml_handler* handler, xml::Element* element) {
    if (element) m_pElement = element;
    if (!handler || !qv_xml_handler::IsValid(m_pElement)) return false;
    m_nId = handler->GetInt(xml_string(), xml_string("id"), m_pElement, -1, xml_string("-1"));
    return true;
}

bool qv_xml_node::ToElem(qv_xml_handler* handler, xml::Element* element) {
    if (element) m_pElement = element;
    if (!handler || !qv_xml_handler::IsValid(m_pElement)) return false;
    return handler->SetInt(m_nId, xml_string(), xml_string("id"), m_pElement, -1, 1);
}
