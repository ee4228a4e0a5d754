// What analyze tells the user on standard error: the recording, where the
// attack and the fit are, and the modes in importance order.
#pragma once

#include "analyze/Analysis.h"

#include <string>

namespace zotambrel
{
void ReportAnalysis(const AnalysisResult& in_Result, const std::string& in_Model,
                    const std::string& in_Exciter);
} // namespace zotambrel
