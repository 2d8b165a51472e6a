/*
 * Models an XML document as a tree in memory that can be read, edited and written back as text.
 * Containers keep their children as an ordered list of node pointers, and writing walks that list
 * recursively, handing a GenerateContext along by reference. Text nodes store plain, unescaped
 * characters; escaping is done while text and attribute values are written. Elements and
 * attributes convert to small value accessors, through which << operators move text and numbers in
 * and out. Beside its child list, the document keeps a pointer to its root and an index from
 * element numbers to elements.
 */
#pragma once
// The XML document model: nodes, containers, elements, the document and value accessors.
// Lookups never fail with an error: they answer one of the shared null nodes (test with IsNull()).
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/xml/Dtd.h"
#include "src/xml/Exceptions.h"
#include "src/xml/Utils.h"

namespace xml {

class NodeContainer;
class Element;
class Attribute;
class Document;
class Parser;
class Bookmark;
class GenerateContext;
class Value;
class ConstValue;

// Kind numbers answered by IsKindOf; 6 belongs to no class.
enum NodeKind {
    // These are plain numbers, not bits, so they cannot be combined: KIND_TEXT | KIND_CDATA is 3 |
    // 4 = 7, which is KIND_PI.
    KIND_ELEMENT = 1,
    KIND_ATTRIBUTE = 2,
    KIND_TEXT = 3,
    KIND_CDATA = 4,
    KIND_REFERENCE = 5,
    KIND_PI = 7,
    KIND_COMMENT = 8,
    KIND_DOCUMENT = 9,
};

class Node {
public:
    // A reference, because Node is abstract: the object behind it has to be of some derived class.
    static Node& null;

    Node(NodeContainer& parent, const std::string& name);
    // Copying is ruled out because a node belongs to a place in a tree; a duplicate is made with
    // CloneNode, which is told the target container.
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Virtual because containers hold their children as Node pointers, so a delete through such a
    // pointer must reach the derived destructor.
    virtual ~Node();
    virtual std::string GetData() const = 0;
    virtual std::string GetValue() const = 0;
    // The overrides compare for equality with their own kind alone. Nothing answers for
    // "container", and CharRef and EntityRef both answer KIND_REFERENCE, so this call cannot tell
    // those two apart.
    virtual bool IsKindOf(int kind) const = 0;
    // The overrides forward to a non-virtual Clone that returns the concrete type; use Clone where
    // the class is known and this where only a Node is at hand.
    virtual Node* CloneNode(NodeContainer& target) const = 0;
    virtual void GenerateXML(GenerateContext& context) const = 0;

    const std::string& GetName() const { return m_strName; }
    void SetName(const std::string& name);
    NodeContainer* GetParent() const { return m_pParent; }
    bool IsNull() const;
    bool operator!() const { return IsNull(); }
    void Delete();

protected:
    // Serves as the tag or attribute name, the entity name of an EntityRef and the target of a Pi;
    // the writer puts it out unescaped.
    std::string m_strName;
    NodeContainer* m_pParent;
};

// Remains abstract, since it leaves GetData, GetValue, IsKindOf and CloneNode to Element,
// Attribute and Document.
class NodeContainer : public Node {
public:
    using iterator = std::vector<Node*>::iterator;
    using const_iterator = std::vector<Node*>::const_iterator;

    NodeContainer(NodeContainer& parent, const std::string& name);
    ~NodeContainer() override;
    void GenerateXML(GenerateContext& context) const override;

    void Add(Node* node);
    void AddText(const std::string& text);
    void AddText(Bookmark& mark, int cut);
    Node* InsertBefore(const Node& child, Node* node);
    Node* InsertAfter(const Node& child, Node* node);
    int DeleteChild(const Node& child);
    void DeleteChild(iterator position);
    void DeleteChildren();
    bool IsEmpty() const { return m_vChildren.empty(); }
    void CloneChildren(NodeContainer& target) const;
    // The live vector, not a copy: adding or deleting children while looping over it can
    // invalidate the loop's iterators. The const covers the list only; the nodes it points to can
    // still be changed.
    const std::vector<Node*>& GetChildren() const { return m_vChildren; }

    Node& GetChild(int index) const;
    Node& GetChild(int count, int kind) const;
    Node& GetChild(const char* name, int count, int kind) const;

    // The iterator points into m_vChildren, so it must be used before the next insertion or
    // deletion, which may invalidate it.
    int FindChild(const Node& node, iterator& it);
    int FindChild(const Node& node, const_iterator& it) const;
    int FindChild(int kind, iterator& it);
    int FindChild(int kind, const_iterator& it) const;
    int FindChild(const char* name, iterator& it);
    int FindChild(const char* name, const_iterator& it) const;
    int FindChild(const char* name, int kind, iterator& it);
    int FindChild(const char* name, int kind, const_iterator& it) const;
    int FindChildElement(unsigned long uid, const_iterator& it) const;

    // Replaces the first child element numbered uid by a copy of source (which keeps source's number).
    // Lives here rather than on Element so that a document can replace its root the same way.
    void OverwriteChild(unsigned long uid, Element* source);

protected:
    // Needed because protected access works only through an object of the accessing class: an
    // Element could not otherwise touch m_vChildren of a parent known just as a NodeContainer.
    friend class Element;
    friend class Document;
    Node& ChildByName(std::string_view name, int count, int kind) const;
    int IndexOf(const Node& child) const;

    // Document order, which is also the order of writing. Neighbours matter too:
    // Element::GenerateXML looks at the entries before and after a text, and keeps the space at an
    // end that touches a reference.
    std::vector<Node*> m_vChildren;
};

// Holds the characters as they are meant, not as they are spelled in XML: a stored a&b goes out
// with the ampersand escaped. In the indenting mode its white space is also normalised on writing,
// while m_strData itself stays unchanged.
class Text : public Node {
public:
    explicit Text(const std::string& text);
    Text(NodeContainer& parent, const std::string& text);
    std::string GetData() const override { return m_strData; }
    std::string GetValue() const override { return m_strData; }
    bool IsKindOf(int kind) const override { return kind == KIND_TEXT; }
    Node* CloneNode(NodeContainer& target) const override { return Clone(target); }
    void GenerateXML(GenerateContext& context) const override;
    Text* Clone(NodeContainer& target) const;
    void Concatenate(const std::string& text) { m_strData += text; }

protected:
    std::string m_strData;
};

// Written without escaping. Data holding the end mark is split: a]]>b becomes one section with a]]
// and a second with >b, so neither contains the whole mark.
class CData : public Node {
public:
    // A null object of the class's own type lets GetCData return a CData& without a cast when
    // there is nothing to find.
    static CData null;

    explicit CData(const std::string& text);
    CData(NodeContainer& parent, const std::string& text);
    std::string GetData() const override { return m_strData; }
    std::string GetValue() const override { return m_strData; }
    bool IsKindOf(int kind) const override { return kind == KIND_CDATA; }
    Node* CloneNode(NodeContainer& target) const override { return Clone(target); }
    void GenerateXML(GenerateContext& context) const override;
    virtual void SetData(const char* text);
    CData* Clone(NodeContainer& target) const;

    static CData* Parse(Parser& parser, NodeContainer& container);

protected:
    std::string m_strData;
};

class Reference : public Node {
public:
    using Node::Node;
    bool IsKindOf(int kind) const override { return kind == KIND_REFERENCE; }

    static Node* Parse(Parser& parser, NodeContainer& container);
};

// Stands for exactly one char. The writer spells it in hexadecimal, with one digit below 16 and
// two from there on: 65 gives the digits 4 and 1, and 9 gives just 9.
class CharRef : public Reference {
public:
    explicit CharRef(int code);
    CharRef(NodeContainer& parent, int code);
    // The count-and-char constructor yields a string of length 1 even for a zero character, which
    // a C string would lose.
    std::string GetData() const override { return std::string(1, m_cValue); }
    std::string GetValue() const override { return std::string(1, m_cValue); }
    Node* CloneNode(NodeContainer& target) const override { return Clone(target); }
    void GenerateXML(GenerateContext& context) const override;
    CharRef* Clone(NodeContainer& target) const;
    char GetChar() const { return m_cValue; }

    static CharRef* Parse(Parser& parser, NodeContainer& container);

protected:
    char m_cValue;
};

// Reading and writing use different members: GetValue answers m_cValue, whereas GenerateXML writes
// m_strName. Code that changes one must keep the other in step.
class EntityRef : public Reference {
public:
    explicit EntityRef(const std::string& name);
    EntityRef(NodeContainer& parent, const std::string& name);
    std::string GetData() const override { return std::string(1, m_cValue); }
    std::string GetValue() const override { return std::string(1, m_cValue); }
    Node* CloneNode(NodeContainer& target) const override { return Clone(target); }
    void GenerateXML(GenerateContext& context) const override;
    EntityRef* Clone(NodeContainer& target) const;
    bool MapReferenceName();
    char GetChar() const { return m_cValue; }

    static EntityRef* Parse(Parser& parser, NodeContainer& container);

protected:
    char m_cValue;
};

// The target is stored as the node's name. The data follows it after one space, and that space is
// left out when the data is empty.
class Pi : public Node {
public:
    static Pi null;

    Pi(const std::string& target, const std::string& data);
    Pi(NodeContainer& parent, const std::string& target, const std::string& data);
    std::string GetData() const override { return m_strData; }
    std::string GetValue() const override { return m_strData; }
    bool IsKindOf(int kind) const override { return kind == KIND_PI; }
    Node* CloneNode(NodeContainer& target) const override { return Clone(target); }
    void GenerateXML(GenerateContext& context) const override;
    Pi* Clone(NodeContainer& target) const;

    static Pi* Parse(Parser& parser, NodeContainer& container);
    static void ParsePITarget(Parser& parser, std::string& target);

protected:
    std::string m_strData;
};

class Comment : public Node {
public:
    static Comment null;

    explicit Comment(const std::string& text);
    Comment(NodeContainer& parent, const std::string& text);
    std::string GetData() const override { return m_strData; }
    std::string GetValue() const override { return m_strData; }
    bool IsKindOf(int kind) const override { return kind == KIND_COMMENT; }
    Node* CloneNode(NodeContainer& target) const override { return Clone(target); }
    void GenerateXML(GenerateContext& context) const override;
    Comment* Clone(NodeContainer& target) const;

    static Comment* Parse(Parser& parser, NodeContainer& container);

protected:
    std::string m_strData;
};

// A container, yet its writer does not visit the children: it takes GetValue as a whole and
// escapes that. A quote in the value therefore goes out as an entity, however it was spelled on
// input.
class Attribute : public NodeContainer {
public:
    static Attribute null;

    Attribute(NodeContainer& owner, const std::string& name);
    std::string GetData() const override { return GetValue(); }
    std::string GetValue() const override;
    bool IsKindOf(int kind) const override { return kind == KIND_ATTRIBUTE; }
    Node* CloneNode(NodeContainer& target) const override { return Clone(target); }
    void GenerateXML(GenerateContext& context) const override;
    Attribute* Clone(NodeContainer& target) const;
    operator Value();
    operator ConstValue() const;

    static Attribute* Parse(Parser& parser, Element& owner);
    bool ParseAttValue(Parser& parser);
};

class Element : public NodeContainer {
public:
    static Element null;
    // Process-wide element numbers; starts with all bits set so that the first element gets 0.
    static std::atomic<std::uint64_t> __uid;

    explicit Element(const std::string& name);
    Element(NodeContainer& parent, const std::string& name);
    // The base destructor cannot see m_vAttributes, so any cleanup of the attributes has to happen
    // here.
    ~Element() override;
    std::string GetData() const override { return std::string(); }
    std::string GetValue() const override;
    bool IsKindOf(int kind) const override { return kind == KIND_ELEMENT; }
    Node* CloneNode(NodeContainer& target) const override { return Clone(target); }
    void GenerateXML(GenerateContext& context) const override;
    Element* Clone(NodeContainer& target) const;
    static void Normalize(std::string& text);
    operator Value();
    operator ConstValue() const;

    std::uint64_t GetUID() const { return m_uid; }
    bool GetPreserveSpace() const { return m_bPreserveSpace; }
    const std::vector<Attribute*>& GetAttributes() const { return m_vAttributes; }

    // Attributes.
    bool AddAttribute(Attribute* attribute);
    Attribute& GetAttribute(const char* name, int index = 0);
    const Attribute& GetAttribute(const char* name, int index = 0) const;
    Attribute& GetAttribute(int index);
    const Attribute& GetAttribute(int index) const;
    Attribute& operator[](int index) { return GetAttribute(index); }
    const Attribute& operator[](int index) const { return GetAttribute(index); }
    // The const overload only looks up, while the one below goes to CreateAttribute. The constness
    // of the element decides, not the use: even a plain read by name through a non-const element
    // takes the creating route.
    const Attribute& operator[](const char* name) const { return GetAttribute(name, 0); }
    Attribute& operator[](const char* name) { return CreateAttribute(name); }
    Attribute& CreateAttribute(const char* name);
    bool DeleteAttribute(const char* name);
    void DeleteAttributes();

    // Child elements.
    Element& GetElement(int index);
    const Element& GetElement(int index) const;
    Element& GetElement(const char* path, int index = 0);
    const Element& GetElement(const char* path, int index = 0) const;
    const Element& operator()(int index) const { return GetElement(index); }
    // The same split by constness as for attributes: a const element searches by path, a non-const
    // one calls CreateElement with a name.
    const Element& operator()(const char* path, int index) const { return GetElement(path, index); }
    Element& operator()(const char* name, int index) { return CreateElement(name, index); }
    // The two overloads differ in return type as well: a const element gets an Element, a
    // non-const one a NodeContainer that need not be an element.
    const Element& GetParentElement() const;
    // The container whatever its kind (the document of a root element); Element::null outside a tree.
    NodeContainer& GetParentElement();

    Element& CreateElement(const char* name, int index = 0);
    // A bare nullptr argument does not compile, since it fits the name overload equally well.
    Element& CreateElement(Element* source, int unused = 0);
    Element& InsertCopy(Element* source) { return CreateElement(source, 0); }
    Element& AddElementInto(const char* name);
    Element& AddElementInto(Element* child);
    Element& AppendElement(const char* name);
    Element& AppendElement(Element* source);
    Element& InsertElementBefore(const char* name);
    Element& InsertElementAfter(const char* name);
    Element& InsertElementAfter(Element* element);

    bool SwapElements(Element* first, Element* second);
    bool MoveElement(Element* element, Element* before);
    bool SortChilds(const char* key);
    bool DeleteChildElement(const char* name, int index = 0);
    void Empty();

    Comment& GetComment(int index = 0);
    const Comment& GetComment(int index = 0) const;
    CData& GetCData(int index = 0);
    const CData& GetCData(int index = 0) const;
    Pi& GetPi(int index = 0);
    const Pi& GetPi(int index = 0) const;
    Pi& GetPi(const char* target, int index = 0);
    const Pi& GetPi(const char* target, int index = 0) const;
    CData& SetCData(const char* text, int index = 0);

    // Reading.
    static Element* ParseTagBegining(Parser& parser, bool& empty, NodeContainer& parent);
    void ParseContentETag(Parser& parser);
    bool ParseMarkup(Parser& parser);
    bool ParseETag(Parser& parser);
    void ParseReference(Parser& parser);
    void HandleSpecialAttributes(const Attribute* attribute);
    static Element* Parse(Parser& parser, NodeContainer& parent, std::unordered_map<unsigned long, Element*>* index);

protected:
    friend class Document;
    friend class NodeContainer;

    Element& SiblingFor(const char* name, int offset);

    // Kept apart from m_vChildren, so child positions never count attributes, and an element that
    // has only attributes is still written as an empty tag.
    std::vector<Attribute*> m_vAttributes;
    // When set, the content is written through a verbatim context and the end tag follows it with
    // no added line break or indentation.
    bool m_bPreserveSpace;
    std::uint64_t m_uid;
};

class Document : public NodeContainer {
public:
    // The size every creator in the system gives the writer's output buffer (128 MiB).
    static constexpr int DEFAULT_BUFFER_SIZE = 134217728;

    Document(const char* rootName, int bufferSize);
    ~Document() override;
    std::string GetData() const override { return std::string(); }
    std::string GetValue() const override;
    bool IsKindOf(int kind) const override { return kind == KIND_DOCUMENT; }
    // The target is ignored: a document is the top of its own tree and is not placed in a
    // container.
    Node* CloneNode(NodeContainer& target) const override { return Clone(); }
    void GenerateXML(GenerateContext& context) const override;
    // Replaces whatever output held. The string is first sized to m_nBufferSize, overwritten from
    // its start and then cut to the last written position plus one, so a final position of 99
    // leaves 100 characters.
    void GenerateXML(std::string& output) const;
    std::string GenerateXML() const;

    // Stores the pointer and nothing else. Writing walks the child list, so a root that was not
    // also added as a child does not appear in the output.
    void SetRoot(Element* root) { m_pRoot = root; }
    Document* Clone() const;
    void CloneDoc(Document& target) const;

    const std::string& GetVersion() const { return m_strVersion; }
    const std::string& GetEncoding() const { return m_strEncoding; }
    bool GetStandalone() const { return m_bStandalone; }
    int GetBufferSize() const { return m_nBufferSize; }
    // A starting length, not a limit: longer text makes the string grow, and zero or less skips
    // the sizing.
    void SetBufferSize(int size) { m_nBufferSize = size; }

    // Reading.
    static Document* Parse(Parser& parser, const char* rootName);
    void ParseProlog(Parser& parser);
    void ParseXMLDecl(Parser& parser);
    bool ParseVersionInfo(Parser& parser, std::string& version);
    bool ParseVersionNum(Parser& parser, std::string& version);
    bool ParseEncodingDecl(Parser& parser, std::string& encoding);
    bool ParseEncName(Parser& parser, std::string& encoding);
    bool ParseSDDecl(Parser& parser, bool& standalone);
    bool ParseMisc(Parser& parser);
    void ParseMiscs(Parser& parser);
    void ParseRootElement(Parser& parser);

    // Lookups on a parsed document.
    Element& GetRoot(const std::string& path, int index = 0) const;
    Element& GetRoot(const char* path, int index = 0) const;
    Element* GetByUID(unsigned long uid);
    void Overwrite(unsigned long uid, Element* element);

protected:
    bool Contains(const Element* element, std::uint64_t uid) const;

    std::string m_strVersion;
    std::string m_strEncoding;
    bool m_bStandalone;
    Element* m_pRoot;
    int m_nBufferSize;
    // Plain pointers that do not follow their elements' lifetime; an entry must not be
    // dereferenced once its element is destroyed.
    std::unordered_map<unsigned long, Element*> m_mapUID;
    Dtd m_dtd;
};

// Access to the value of an element or attribute as text.
class Value {
public:
    // Keeps a reference, so the accessor must not outlive the node, and copies of it act on the
    // same node.
    explicit Value(NodeContainer& node) : m_rNode(node) {}
    std::string Get() const { return m_rNode.GetValue(); }
    void Add(const char* text);
    void Set(const char* text);

private:
    NodeContainer& m_rNode;
};

class ConstValue {
public:
    explicit ConstValue(const NodeContainer& node) : m_rNode(node) {}
    std::string Get() const { return m_rNode.GetValue(); }

private:
    const NodeContainer& m_rNode;
};

std::string& operator<<(std::string& out, const ConstValue& value);
// Chosen over the ConstValue overload when an element or attribute is given directly, because
// conversion to a base class ranks above a user-defined one.
std::string& operator<<(std::string& out, const Node& node);
int& operator<<(int& out, const ConstValue& value);
unsigned int& operator<<(unsigned int& out, const ConstValue& value);
double& operator<<(double& out, const ConstValue& value);
// Takes the accessor by value so that the temporary made from an element or attribute can be
// passed, and returns it so that calls can be chained.
Value operator<<(Value value, const char* text);
// A long argument is ambiguous between the number overloads and needs a cast.
Value operator<<(Value value, int number);
Value operator<<(Value value, unsigned int number);
Value operator<<(Value value, double number);

// Sort record of Element::SortChilds.
struct CElementCmpDef {
    const Element* m_pElement = nullptr;
    // The record's own copy of the key, so it does not depend on the element's text staying in
    // place during the sort.
    std::string m_strKey;
    void Set(const Element* element, const char* key);
};
// Has the untyped signature that std::qsort expects of a comparison function.
int compareElements(const void* first, const void* second);

void FillMap();

}  // namespace xml
