# shellcheck shell=bash
# Sourced by the Swarm roads: the private engine made a one-node swarm, and the
# checks made on `docker stack ls` and `docker service ls` after each step.
# Expects $stack, $project_filter and the functions of road-checks.sh.
# shellcheck disable=SC2154

start_single_node_swarm() {
  local refusal
  if ! refusal=$(docker swarm init --advertise-addr 127.0.0.1 2>&1); then
    echo "docker swarm init said: $refusal"
    skip_test "the private engine cannot become a Swarm manager here"
  fi
}

expect_stack() {
  local listed
  listed=$(docker stack ls --format '{{.Name}} {{.Services}}')
  grep -qx "$stack $1" <<<"$listed" || { echo "$listed"; fail "expected stack $stack with $1 service(s)"; }
}

expect_no_stack() {
  local listed
  listed=$(docker stack ls --format '{{.Name}}')
  ! grep -qx "$stack" <<<"$listed" || fail "stack $stack is still listed"
}

# expect_service NAME REPLICAS IMAGE
expect_service() {
  local listed
  listed=$(docker service ls --format '{{.Name}} {{.Replicas}} {{.Image}}')
  grep -qx "$1 $2 $3" <<<"$listed" || { echo "$listed"; fail "expected service $1 at $2 on $3"; }
}

expect_no_services() {
  [ -z "$(docker service ls -q)" ] || { docker service ls; fail "services are left"; }
}

expect_update_state() {
  local state
  state=$(docker service inspect --format '{{if .UpdateStatus}}{{.UpdateStatus.State}}{{end}}' "$1")
  [ "$state" = "$2" ] || fail "the update state of $1 is '$state', expected '$2'"
}

# The stack's tasks are Swarm's containers; none may come from Compose.
expect_running_compose_none() {
  [ -z "$(docker ps -q --filter "$project_filter")" ] || { docker ps; fail "Compose containers run beside the stack"; }
}
