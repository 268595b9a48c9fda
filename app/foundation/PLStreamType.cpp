/*
 * Names are fetched by code, so the list must follow the constants 1, 2, 3.
 */
#include "foundation/PLStreamType.h"

#include "foundation/PLCodeManager.h"

QStringList PLStreamType::choiceNames()
{
    return {PLCodeManager::streamTypeStringByCode(kClear), PLCodeManager::streamTypeStringByCode(kBalanced),
            PLCodeManager::streamTypeStringByCode(kFluent)};
}
