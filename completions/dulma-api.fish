# fish completion for dulma-api

set -l commands write edit restore search read changelog log status help

function __dulma_api_wants_path
    set -l tokens (commandline -opc)
    test (count $tokens) -eq 2; and contains -- $tokens[2] write edit restore read
end

complete -c dulma-api -f

complete -c dulma-api -n "not __fish_seen_subcommand_from $commands" -a write -d "Write the whole text of a file"
complete -c dulma-api -n "not __fish_seen_subcommand_from $commands" -a edit -d "Replace a piece of text in a file"
complete -c dulma-api -n "not __fish_seen_subcommand_from $commands" -a restore -d "Bring a file back from its backup"
complete -c dulma-api -n "not __fish_seen_subcommand_from $commands" -a search -d "Search file contents"
complete -c dulma-api -n "not __fish_seen_subcommand_from $commands" -a read -d "Print the text of a file"
complete -c dulma-api -n "not __fish_seen_subcommand_from $commands" -a changelog -d "List the changelog of file changes"
complete -c dulma-api -n "not __fish_seen_subcommand_from $commands" -a log -d "List the changelog of file changes"
complete -c dulma-api -n "not __fish_seen_subcommand_from $commands" -a status -d "Check the connection to the host"
complete -c dulma-api -n "not __fish_seen_subcommand_from $commands" -a help -d "Print the overview of commands"

complete -c dulma-api -n __dulma_api_wants_path -F

complete -c dulma-api -n "__fish_seen_subcommand_from write" -l file -r -F -d "Take the content from a local file"

complete -c dulma-api -n "__fish_seen_subcommand_from edit" -l old -x -d "Text to replace"
complete -c dulma-api -n "__fish_seen_subcommand_from edit" -l new -x -d "Replacement text"
complete -c dulma-api -n "__fish_seen_subcommand_from edit" -l all -d "Replace every occurrence"
complete -c dulma-api -n "__fish_seen_subcommand_from edit" -l json -d "Read the edit as JSON from standard input"

complete -c dulma-api -n "__fish_seen_subcommand_from search" -l glob -x -d "Only files whose path matches"

complete -c dulma-api -n "__fish_seen_subcommand_from changelog log" -l limit -x -d "At most this many entries"
complete -c dulma-api -n "__fish_seen_subcommand_from changelog log" -l file -r -F -d "Only entries whose file contains this text"
complete -c dulma-api -n "__fish_seen_subcommand_from changelog log" -l source -x -d "Only entries whose source contains this text"
complete -c dulma-api -n "__fish_seen_subcommand_from changelog log" -l op -x -a "write edit restore append" -d "Only entries of this operation"
