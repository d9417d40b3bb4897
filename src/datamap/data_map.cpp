// Placeholder until the data map lands.
#include "datamap/data_map_info.h"
#include "runtime/sim_model.h"

namespace kivra {

void InitDataMap(SimModel& model) { model.dataMapInfo = DataMapInfo{}; }

}  // namespace kivra
