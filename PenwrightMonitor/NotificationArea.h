// Refreshing the notification area after the service ended.
#pragma once

namespace monitor {

// On the original desktop the Monitor swept the mouse over the tray's windows
// so that icons of ended programs disappeared. Here the icon is a
// StatusNotifierItem that the tray host drops itself when its owner leaves
// the bus, so there is nothing to sweep: this does nothing on purpose.
inline void refreshNotificationArea() {}

}  // namespace monitor
