// The sample ground vehicles and ships, front along +z, standing on y = 0 (ships: the waterline).
#pragma once

#include "tools/models/Model.h"

namespace Tools {

// The full model, or the coarse models of the far levels of detail, every part in the one atomic "Body":
// far (a few dozen pixels long) and speck (a few pixels long).
enum class VehicleLevel { Full, Far, Speck };
Model Truck(VehicleLevel level = VehicleLevel::Full);
Model ArmedCar(VehicleLevel level = VehicleLevel::Full); // full: body, wheels, turret and guns apart
Model PatrolShip();
// A carrier with its flight deck 18 m above the waterline and two bow catapults at x = 9 and x = -9 from
// z = 58 forward.
Model Carrier();

} // namespace Tools
