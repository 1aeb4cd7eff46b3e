#pragma once

#include "layout/ElementKind.h"
#include "layout/LayoutElement.h"
#include "platform/Types.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace trv {

// Where a new element goes: its kind and index, its pixel rectangle in main-view client coordinates and its
// visible bit.
struct ElementPlacement {
    int kind = 0;
    int index = 0;
    plat::Rect rect;
    bool visible = false;
};

// Makes the element class of one kind. The element registers itself while it is made (its constructor or
// its create step); an element that is not registered afterwards is deleted. An element whose creation
// failed with a message for the user (the audio player without a sound device) leaves it in `errorText`.
using ElementMaker = std::function<std::unique_ptr<LayoutElement>(const ElementPlacement&, std::string& errorText)>;

// A maker for a class whose constructor takes the placement and registers the element.
template <class Element>
ElementMaker makerOf()
{
    return [](const ElementPlacement& placement, std::string&) { return std::make_unique<Element>(placement); };
}

// Creates elements by kind. Every kind starts with a class that reads and keeps its preset payload; a kind's
// own class replaces it with one call of setMaker.
class ElementFactory {
public:
    static ElementFactory& instance();

    // An empty maker restores the kind's default class.
    void setMaker(int kind, ElementMaker maker);

    // Whether (kind, index) stands for an element at all: kinds 14 and 15, chat parts above 4 and buttons
    // of the second bank above 3 create nothing.
    static bool makesElement(int kind, int index);

    struct Result {
        LayoutElement* element = nullptr;  // registered, owned by the element table; none on failure
        std::string errorText;
    };
    // Creates the element of the placement's kind; none for a pair that makes no element.
    Result create(const ElementPlacement& placement);

    // The element that takes a stream media message with this first byte: the index is bits 4-6 for kinds 3,
    // 4 and 5 and 0 for the others. A missing element of kinds 0, 1 and 3 to 9 is created hidden at
    // (0, 0, 1, 1); kind 2, kinds 10 to 14 and show control messages (kind 15) get none then.
    LayoutElement* streamMessageTarget(uint8_t firstByte);

private:
    ElementFactory() = default;
    std::array<ElementMaker, kTableKinds> m_makers;
};

inline ElementFactory& elementFactory() { return ElementFactory::instance(); }

}  // namespace trv
