#pragma once

#include "selection/KorvanelFileService.h"

class QWidget;

// The save and open panels of the exchange file, for KorvanelFileService's export and import.
namespace KorvanelFileDialog {

// Save panel "셀렉 내보내기" proposing the given name, limited to *.korvanel.
KorvanelFileService::ChooseSaveURL savePanel(QWidget* parent);
// Open panel "셀렉 가져오기" for one *.korvanel file.
KorvanelFileService::ChooseOpenURL openPanel(QWidget* parent);

} // namespace KorvanelFileDialog
