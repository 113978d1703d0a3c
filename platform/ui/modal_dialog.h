// The one way a modal window is run. Tests replace it to answer a dialog by
// its caption: fill its fields and press its buttons by component name.
#pragma once

#include <functional>

#include "platform/ui/modal_result.h"

namespace quarix {

class TForm;

using TModalDialogHandler = std::function<TModalResult(TForm&)>;

// Runs the form modally and answers its modal result.
TModalResult ExecuteModal(TForm& form);

TModalDialogHandler SetModalDialogHandler(TModalDialogHandler handler);

// The real run: shows the form application-modal and waits in a local event
// loop until it sets a modal result or is closed.
TModalResult DefaultModalDialog(TForm& form);

}  // namespace quarix
