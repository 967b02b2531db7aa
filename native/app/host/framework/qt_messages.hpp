#pragma once

namespace veltra::app::framework {

// Qt's own messages go into the logging facade under targets beginning with
// "toolkit::qt" (the log file drops them). With `echo` they are also written
// to standard error, for the test harness.
void route_qt_messages_into_log(bool echo);

}  // namespace veltra::app::framework
