#include "browse/OpenForm.h"

#include "session/mdiFrm.h"

namespace vx {

QWidget* openNewForm(const QString& name)
{
    mdiFrm* frame = mdiFrm::instance();
    return frame ? frame->openForm(name, /*newInstance*/ true) : nullptr;
}

} // namespace vx
