a = b
    .attr = c
