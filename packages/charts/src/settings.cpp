/*
 * Returns a value-initialized ChartSettings, the base that callers then adjust.
 */
#include "charts/settings.hpp"

namespace plotforge::charts {

ChartSettings default_chart_settings() { return ChartSettings{}; }

}  // namespace plotforge::charts
