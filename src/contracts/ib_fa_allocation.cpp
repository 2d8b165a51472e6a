/*
 * Both functions only test their three arguments for null and never dereference them, so forward
 * declarations of the types are enough here.
 */
#include "src/contracts/ib_fa_allocation.h"

namespace ib_fa_allocation {

bool xml_load(const std::shared_ptr<ibapi::fa_allocation_descriptor>& descriptor, qv_xml_handler* handler,
              Element* element) {
    return descriptor && handler && element;
}

bool xml_save(const std::shared_ptr<ibapi::fa_allocation_descriptor>& descriptor, qv_xml_handler* handler,
              Element* element) {
    return descriptor && handler && element;
}

}  // namespace ib_fa_allocation
