// Draws one NAV screen: a page row per control, prints NAV's PDFs on the server as they come, and
// speaks NAV's texts after the rows.
#pragma once

#include <string>
#include <vector>

#include "nav/DynamicsNAVModel.h"
#include "render/TemplateBuilder.h"

// NAV's input type text ("Text", "Dec", "Date", "Password"; anything else is text).
TTemplateBuilderInputType StrToInputType(const std::string& aType);

// Names of the inputs drawn as password fields.
std::vector<std::string> PasswordInputNames(const TDynamicsNAVControls& aControls);

// Adds the rows in order; the first input or action gets the focus.
void RenderNAVControls(TTemplateBuilder& aPage, const TDynamicsNAVControls& aControls,
                       const TDynamicsNAVAudios& aAudios);
