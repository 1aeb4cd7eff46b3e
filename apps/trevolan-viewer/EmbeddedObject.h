#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trvhost {

// The plug-in's object as a page embeds it, found the way a Netscape-family browser finds it: an <embed>,
// or an <object> with its <param> children, whose type is one of the plug-in's (or that has no type but
// carries a Key or Sid). An <object> with a classid is the ActiveX form, left to the browser that uses it.
struct EmbeddedObject {
    std::string element;  // "embed" or "object"
    std::string type;     // the type attribute, empty when there is none
    // What the browser hands NPP_New: the tag's attributes in order, then an object's params, names as
    // written, character references decoded.
    std::vector<std::pair<std::string, std::string>> parameters;

    // The first such object of the page, if any.
    static std::optional<EmbeddedObject> find(std::string_view html, std::span<const std::string> mimeTypes);
};

// The parameter of that name, found without regard to case as a browser does; none when absent.
std::string* findParameter(std::vector<std::pair<std::string, std::string>>& parameters, std::string_view name);

// The text of the page's <title> element, blanks folded and character references decoded; none when the page
// has no title or an empty one.
std::optional<std::string> findPageTitle(std::string_view html);

}  // namespace trvhost
