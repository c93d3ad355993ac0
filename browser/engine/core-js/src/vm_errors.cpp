// The stack text of thrown error objects.
#include <string>

#include "core_js/vm.h"

namespace core_js::vm {

void attach_stack(Value& v, std::span<const RcStr> frame_names) {
  if (!v.is_object()) return;
  std::optional<Value> message = obj_get(v, "message");
  // An existing stack is kept, so an error that passes here again still shows its first trace.
  if (!message || obj_get(v, "stack")) return;
  std::string text;
  if (auto name = obj_get(v, "name")) name->display(text);
  else text = "Error";
  const std::string shown = message->display_string();
  if (!shown.empty()) text += ": " + shown;
  // Names are listed from the last to the first: TypeError "x" with frames f, g gives "TypeError:
  // x", then g, f and a closing <anonymous>.
  for (std::size_t i = frame_names.size(); i-- > 0;) {
    text += "\n    at ";
    text += frame_names[i].empty() ? std::string_view("<anonymous>") : frame_names[i].view();
  }
  text += "\n    at <anonymous>";
  obj_set(*v.props().borrow_mut(), std::string_view("stack"), Value::string(std::move(text)));
}

}  // namespace core_js::vm
