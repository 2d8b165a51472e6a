#pragma once
// The FA-allocation XML persistence: nothing is read or written; both answer whether they were given all three
// objects.
#include <memory>

class qv_xml_handler;
class Element;
namespace ibapi {
class fa_allocation_descriptor;
}

namespace ib_fa_allocation {

bool xml_load(const std::shared_ptr<ibapi::fa_allocation_descriptor>& descriptor, qv_xml_handler* handler,
              Element* element);
bool xml_save(const std::shared_ptr<ibapi::fa_allocation_descriptor>& descriptor, qv_xml_handler* handler,
              Element* element);

}  // namespace ib_fa_allocation
