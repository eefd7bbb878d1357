/*
 * Hands the request to the main window as a new instance; null without one.
 */
#include "browse/OpenForm.h"

#include "session/mdiFrm.h"

namespace vx {

QWidget* openNewForm(AppContext& context, const QString& name, const FormArguments& arguments)
{
    mdiFrm* frame = context.mainWindow();
    return frame ? frame->openForm(name, /*newInstance*/ true, arguments) : nullptr;
}

} // namespace vx
