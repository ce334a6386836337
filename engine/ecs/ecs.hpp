// Everything of the entity-component-system core in one include.
#pragma once

#include "engine/ecs/change.hpp"
#include "engine/ecs/column.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/message.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/rows.hpp"
#include "engine/ecs/world.hpp"
