// The process-wide settings of the document-check report: the "bsiTr03135"
// object of the host's settings, kept as compact JSON text.
#pragma once

#include <string>

namespace reports {

std::string ReportSettings();
void SetReportSettings(std::string compactJson);

}  // namespace reports
